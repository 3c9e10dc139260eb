// The application as it ships but for its page, which comes from the folder
// that ZF_BENCH_PAGE_DIR names instead of the packed files: the idle
// benchmark runs pages of its own on the real native path.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/context.hpp"
#include "lib.hpp"
#include "platform/assets.hpp"
#include "platform/backend.hpp"

namespace {

class FolderAssets final : public platform::Assets {
 public:
  explicit FolderAssets(std::filesystem::path root) : root_(std::move(root)) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    // Keys are "/name"; nothing may climb out of the folder.
    if (!key.starts_with('/') || key.find("..") != std::string_view::npos) return std::nullopt;
    std::ifstream in(root_ / std::filesystem::path(key.substr(1)), std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> script_hashes() const override { return {}; }

 private:
  std::filesystem::path root_;
};

}  // namespace

int main() {
  const char* dir = std::getenv("ZF_BENCH_PAGE_DIR");
  if (!dir || !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "ZF_BENCH_PAGE_DIR must name the folder of the built page\n");
    return 2;
  }
  zolva_fenik_lib::RunInputs inputs;
  inputs.backend = platform::make_default_backend();
  inputs.assets = std::make_shared<FolderAssets>(dir);
  inputs.make_context = zolva_fenik_config::context_thread_main;
  zolva_fenik_lib::run_with(std::move(inputs));
}
