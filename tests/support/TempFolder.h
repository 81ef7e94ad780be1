#pragma once

#include <filesystem>
#include <string>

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

} // namespace test
