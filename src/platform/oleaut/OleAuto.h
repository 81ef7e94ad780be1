#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The OLE Automation value types the data access hands to hosts: a BSTR is
// UTF-16 text preceded by its length in bytes (32-bit), the pointer pointing
// at the first character; a VARIANT is a 16-byte tagged value.
namespace platform {

using OLECHAR = char16_t;
using BSTR = OLECHAR *;
using VARTYPE = uint16_t;
using DATE = double;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct VARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        int16_t boolVal;
        int32_t lVal;
        int32_t intVal;
        uint32_t ulVal;
        int64_t llVal;
        uint64_t ullVal;
        float fltVal;
        double dblVal;
        DATE date;
        BSTR bstrVal;
        void *byref;
    };
};
static_assert(sizeof(VARIANT) == 16, "a VARIANT is 16 bytes, as hosts lay it out");

// A new BSTR with a copy of the zero-terminated text; null for a null text.
BSTR SysAllocString(const OLECHAR *text);
// A new BSTR of `length` characters copied from `text` (zeros when null).
BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length);
// Frees a BSTR made by the calls above; null is ignored.
void SysFreeString(BSTR text);
// Characters / bytes of the text (0 for null), from the length prefix.
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);

// Wide text to a new BSTR (UTF-16) and back.
BSTR SysAllocStringFromWide(std::wstring_view text);
std::wstring WideFromBstr(BSTR text);
// UTF-8 text to a new BSTR.
BSTR SysAllocStringFromUtf8(std::string_view text);
// Makes *text a BSTR of `length` characters copied from `chars` (zeros when
// null), reusing its memory where it can (in place when it is large
// enough); a null *text gets a new one. False, *text unchanged, when memory
// runs out. `chars` must not point into *text.
bool SysReAllocStringLen(BSTR *text, const OLECHAR *chars, uint32_t length);
// The same for UTF-8 text.
bool SysReAllocStringFromUtf8(BSTR *text, std::string_view utf8);

// VT_EMPTY with the value bits zeroed.
void VariantInit(VARIANT *value);
// Frees what the value owns (a BSTR of a plain VT_BSTR) and empties it.
// Returns 0 (S_OK).
int32_t VariantClear(VARIANT *value);

// Codes of a failed variant conversion.
inline constexpr int32_t DISP_E_TYPEMISMATCH = int32_t(0x80020005u);
inline constexpr int32_t DISP_E_OVERFLOW = int32_t(0x8002000Au);

// The one error a failed variant conversion throws: a text that is no number
// or truth value, or a number out of the target's range.
class VariantConversionError : public std::runtime_error {
public:
    VariantConversionError(int32_t code, const std::string &what)
        : std::runtime_error(what), m_code(code) {}
    int32_t Code() const { return m_code; }

private:
    int32_t m_code;
};

// A self-owning OLE Automation value of the kinds feature attributes and
// style values take: empty, VT_INT, VT_R8, VT_BOOL (true is -1) and VT_BSTR
// (held as wide text). Conversions follow OLE Automation in the point-decimal
// C locale: text to a number allows blanks around it, text to a truth value
// takes "true"/"false" in any case or a number, a number becomes text with at
// most 15 significant digits and no trailing zeros, integers round half to
// even. A conversion that fails throws VariantConversionError.
class _variant_t {
public:
    _variant_t() = default;
    _variant_t(int32_t value) : m_vt(VT_INT), m_int(value) {}
    _variant_t(double value) : m_vt(VT_R8), m_double(value) {}
    _variant_t(bool value) : m_vt(VT_BOOL), m_int(value ? -1 : 0) {}
    _variant_t(const wchar_t *text) : m_vt(VT_BSTR), m_text(text ? text : L"") {}
    _variant_t(std::wstring text) : m_vt(VT_BSTR), m_text(std::move(text)) {}
    // Narrow text would silently become a truth value.
    _variant_t(const char *) = delete;

    VARTYPE vt() const { return m_vt; }
    bool IsEmpty() const { return m_vt == VT_EMPTY; }
    void Clear() { *this = _variant_t(); }

    // The value converted; throws VariantConversionError when it cannot be.
    double ToDouble() const;
    int32_t ToInt() const;
    bool ToBool() const;
    std::wstring ToText() const;
    // The text of a VT_BSTR without conversion (empty for other kinds).
    const std::wstring &Text() const { return m_text; }

    explicit operator double() const { return ToDouble(); }
    explicit operator int32_t() const { return ToInt(); }
    explicit operator bool() const { return ToBool(); }
    explicit operator std::wstring() const { return ToText(); }

    // Equal only with the same kind and the same content: no conversion,
    // texts compared code unit by code unit.
    bool operator==(const _variant_t &other) const;

private:
    VARTYPE m_vt = VT_EMPTY;
    int32_t m_int = 0; // VT_INT, and VT_BOOL as 0 or -1
    double m_double = 0.0;
    std::wstring m_text;
};

// Text of a double as OLE Automation writes it: at most 15 significant
// digits, no trailing zeros, point decimal.
std::wstring VariantNumberText(double value);

} // namespace platform
