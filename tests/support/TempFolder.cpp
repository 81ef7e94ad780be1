/*
 * Gives tests a scratch folder on disk and whole-file helpers for reading and writing bytes in it.
 * TempFolder creates the folder in its constructor and deletes it in its destructor, and
 * ScopedHostModuleFolder adds the redirection of the host module's directory for the same span.
 * The byte vector overloads go through the string ones, so both share one behaviour.
 */
#include "support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"

namespace test {

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    for (;;) {
        std::ostringstream name;
        name << "orbelune-test-" << device() << "-" << counter++;
        m_path = std::filesystem::temp_directory_path() / name.str();
        // False means that the name is already taken, so the loop tries another; other errors
        // throw.
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempFolder::~TempFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

ScopedHostModuleFolder::ScopedHostModuleFolder() {
    platform::SetHostModuleDirectory(WidePath());
}

ScopedHostModuleFolder::~ScopedHostModuleFolder() {
    // Runs before the base class deletes the folder. An earlier setting is not restored, so these
    // objects must not be nested.
    platform::SetHostModuleDirectory(L"");
}

std::string ReadFileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<uint8_t> ReadFileByteVector(const std::filesystem::path &path) {
    const std::string bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteFileBytes(const std::filesystem::path &path, std::string_view bytes) {
    // A bare file name has no parent, and there is then no folder to make.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    WriteFileBytes(path,
                   std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

std::wstring DecodeUtf16AfterBom(const std::string &bytes) {
    if (bytes.size() < 2)
        return std::wstring();
    // The first two bytes are skipped without being compared to a BOM: FF FE 41 00 decodes as "A".
    return platform::DecodeUtf16Le(bytes.data() + 2, bytes.size() - 2);
}

} // namespace test
