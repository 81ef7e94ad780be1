#pragma once

#include <cstdint>
#include <string>

#include "core/Export.h"

// Root of everything that lives in the information tree: an identity (through
// the virtual GetID of the subclass) and free client text set by the host.
// Exported with its type information, so a host can dynamic_cast what the
// tree hands it (GetObjectW) to the class it is.
class ORBELUNE_API Object {
public:
    virtual ~Object() = default;
    // Copies carry the client data only; identity belongs to the subclass.
    Object(const Object &) = default;
    Object &operator=(const Object &) = default;

    // Equal when both ids, fetched through the subclasses' GetID, are equal.
    virtual bool operator==(const Object &other) const;
    // One-byte class code; doubles as the record type of the project file.
    virtual uint8_t GetType() const { return 0; }
    virtual std::string GetID() const { return std::string(); }

    std::wstring GetClientData() const { return m_clientData; }
    long SetClientData(const std::wstring &data);

protected:
    Object() = default;

private:
    std::wstring m_clientData;
};
