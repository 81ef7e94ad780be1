/*
 * Plays the chooser from process-wide state: SetAnswer stores the reply, DoModal copies it into
 * the instance and notes the showing. One mutex guards the shared values, while an instance's own
 * members are unguarded.
 */
#include "platform/azmerot/Azmerot.h"

#include <mutex>

namespace {

std::mutex g_answerMutex;
int g_result = 0;
std::string g_wkt;
int32_t g_shown = 0;
uint8_t g_shownLanguage = 0;

} // namespace

Azmerot::Azmerot(const char *initialWkt) {
    if (initialWkt)
        m_wkt = initialWkt;
}

int Azmerot::DoModal() {
    std::lock_guard lock(g_answerMutex);
    ++g_shown;
    g_shownLanguage = m_language;
    // Anything but acceptance also wipes the initial WKT given to the constructor.
    m_wkt = g_result == kAccepted ? g_wkt : std::string();
    return g_result;
}

void Azmerot::SetAnswer(int result, const std::string &wkt) {
    std::lock_guard lock(g_answerMutex);
    g_result = result;
    g_wkt = wkt;
    g_shown = 0;
}

int32_t Azmerot::ShownCount() {
    std::lock_guard lock(g_answerMutex);
    return g_shown;
}

uint8_t Azmerot::ShownLanguage() {
    std::lock_guard lock(g_answerMutex);
    return g_shownLanguage;
}
