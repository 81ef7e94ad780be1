#include "support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/module/HostModule.h"

namespace test {

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    for (;;) {
        std::ostringstream name;
        name << "orbelune-test-" << device() << "-" << counter++;
        m_path = std::filesystem::temp_directory_path() / name.str();
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

ScopedHostModuleFolder::ScopedHostModuleFolder() {
    platform::SetHostModuleDirectory(WidePath());
}

ScopedHostModuleFolder::~ScopedHostModuleFolder() {
    platform::SetHostModuleDirectory(L"");
}

std::string ReadFileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace test
