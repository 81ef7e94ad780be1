#pragma once

#include <cstdint>
#include <string>

// A GUID in the standard 16-byte layout; its text form is the id of a tree item.
struct MyGUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    // A fresh identity from the system's GUID generator.
    static MyGUID Create();
    // Parses the 36-character text form (braces not accepted); text that is no
    // GUID gives the all-zero GUID and false.
    static bool Parse(const std::string &text, MyGUID &out);

    // 36 lower-case hexadecimal characters in the groups 8-4-4-4-12, no braces.
    std::string ToString() const;
    bool IsZero() const;

    bool operator==(const MyGUID &other) const;
    bool operator!=(const MyGUID &other) const { return !(*this == other); }
    // The order of the scene layers' entity maps (and so of the proxy records
    // in a saved project): the 16 bytes as stored, the first three fields
    // least significant byte first, compared as unsigned bytes. Neither the
    // numeric order of the fields nor that of the text form.
    bool operator<(const MyGUID &other) const;
};
static_assert(sizeof(MyGUID) == 16, "MyGUID must keep the 16-byte GUID layout");
