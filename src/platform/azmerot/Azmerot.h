#pragma once

#include <cstdint>
#include <string>

// Stand-in for the coordinate-system chooser of the sibling library: there is
// no dialog here. `DoModal` answers what the host (or a test) set with
// `SetAnswer`, which is 0 (cancelled) until then; `GetWKT` the WKT set with it.
class Azmerot {
public:
    // 1 as `DoModal` answers for an accepted choice.
    static constexpr int kAccepted = 1;

    // The dialog's initial system; null for none.
    explicit Azmerot(const char *initialWkt = nullptr);

    void SetLanguage(uint8_t language) { m_language = language; }
    uint8_t GetLanguage() const { return m_language; }
    int DoModal();
    // Narrow WKT of the chosen system (empty unless accepted).
    std::string GetWKT() const { return m_wkt; }

    // The answer of every later `DoModal` in the process.
    static void SetAnswer(int result, const std::string &wkt);
    // How often `DoModal` ran since the last `SetAnswer`.
    static int32_t ShownCount();
    // The language the chooser was last shown in (0 before any `DoModal`).
    static uint8_t ShownLanguage();

private:
    std::string m_wkt;
    uint8_t m_language = 0;
};
