#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FEATUREINFO;

// The data engine's answer holder. The caller constructs one, hands it to a
// get operation of the engine and reads data() and length() until it
// destroys the handle (or calls init() again), which frees the answer.
//
// A packed answer (the "ui", "poi" and "action" packages of getFile) is a zip
// archive: unzip(-1) gives the number of its entries, unzip(n) makes the
// handle hold the bytes of entry n (in the archive's own order).
class FILEHANDLE {
public:
    FILEHANDLE() = default;
    ~FILEHANDLE() = default;
    FILEHANDLE(const FILEHANDLE &) = delete;
    FILEHANDLE &operator=(const FILEHANDLE &) = delete;
    FILEHANDLE(FILEHANDLE &&) noexcept;
    FILEHANDLE &operator=(FILEHANDLE &&) noexcept;

    // Empties the handle: no answer, no request fields.
    void init();

    // The current answer: the whole blob, or the entry selected by unzip.
    // Null and 0 while the handle holds nothing.
    const uint8_t *data() const { return m_length ? m_data : nullptr; }
    uint32_t length() const { return m_length; }
    bool empty() const { return m_length == 0; }

    // -1: the entry count of the held archive (0 when the blob is no zip
    // archive). n >= 0: selects entry n and returns 1; an index out of range
    // or a damaged entry returns 0 and leaves the handle empty until the next
    // selection. The whole archive stays held, so entries can be selected in
    // any order.
    int unzip(int index);

    // The answer the caller gives the engine (an imagery tile to store, an
    // edit body): a copy of the bytes.
    void SetData(const uint8_t *bytes, size_t count);
    // Backends: the handle takes the blob over. `packed` marks a zip archive
    // that unzip may open.
    void Assign(std::vector<uint8_t> &&blob, bool packed = false);

    // Request fields of the feature web service's exchanges, set by the
    // caller before the exchange: the layer record the exchange is about, the
    // request path (e.g. "/setFeatureData.do"), the request body and an extra
    // header line of the edit submission.
    FEATUREINFO *layer = nullptr;
    std::wstring requestPath;
    const uint8_t *requestBody = nullptr;
    uint32_t requestBodyLength = 0;
    std::string extraHeader;

private:
    void PointAt(const std::vector<uint8_t> &bytes);

    std::vector<uint8_t> m_blob;
    std::vector<uint8_t> m_entry;
    bool m_packed = false;
    const uint8_t *m_data = nullptr;
    uint32_t m_length = 0;
};
