/*
 * Gives a test a scratch directory that lives as long as one scoped object.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>

// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends.
class TempFolder {
public:
    TempFolder() {
        std::random_device device;
        m_path = std::filesystem::temp_directory_path() /
                 ("orbelune-scene-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal here instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would name the same folder, and whichever object died first would delete it under the
    // other.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return m_path; }
    std::wstring Wide(const std::string &relative = {}) const {
        return relative.empty() ? m_path.wstring() : (m_path / relative).wstring();
    }

private:
    std::filesystem::path m_path;
};
