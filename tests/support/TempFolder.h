#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return m_path; }
    std::wstring WidePath() const { return m_path.wstring(); }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// A temporary folder that stands in for the host module's folder (where
// "log.ini" and "logs" live) while the object exists.
class ScopedHostModuleFolder : public TempFolder {
public:
    ScopedHostModuleFolder();
    ~ScopedHostModuleFolder();
};

// Whole content of a file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path &path);
std::vector<uint8_t> ReadFileByteVector(const std::filesystem::path &path);

// Replaces the file with the bytes, making its folder first when missing.
void WriteFileBytes(const std::filesystem::path &path, std::string_view bytes);
void WriteFileBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);

// Text of a UTF-16LE file's bytes after its two-byte BOM; empty when shorter.
std::wstring DecodeUtf16AfterBom(const std::string &bytes);

} // namespace test
