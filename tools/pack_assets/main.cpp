// pack_assets: writes a front-end build folder as C++ source, so that the
// executable carries the page and reads no file at run time.
//
//   pack_assets --include HEADER --function NS::NAME FOLDER OUTPUT
//
// Every file of FOLDER becomes one entry of the table: its path with a leading
// "/" as the key, its bytes as one brotli stream (22-bit window) as the value.
// Every ".js" file also yields a content-security hash. NAME() returns the
// table as std::shared_ptr<const platform::Assets>; HEADER declares it.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack_assets/pack_folder.hpp"
#include "common/write_file.hpp"
#include "platform/result.hpp"

namespace {

struct Options {
  std::string include;
  std::string function;
  std::filesystem::path folder;
  std::filesystem::path output;
};

constexpr std::string_view kUsage = "usage: pack_assets --include HEADER --function NS::NAME FOLDER OUTPUT";

platform::Result<Options> parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--include" || arg == "--function") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        return platform::fail(std::string(arg) + " wants a value");
      }
      (arg == "--include" ? options.include : options.function) = argv[++i];
    } else if (arg.starts_with("--")) {
      return platform::fail("unknown option " + std::string(arg));
    } else {
      paths.push_back(arg);
    }
  }
  if (options.include.empty() || options.function.empty() || paths.size() != 2) {
    return platform::fail(std::string(kUsage));
  }
  options.folder = paths[0];
  options.output = paths[1];
  return options;
}

platform::Status run(const Options& options) {
  auto packed = pack_assets::pack_folder(options.folder);
  if (!packed) return packed.error();
  if (packed->files.empty()) return platform::fail(options.folder.string() + " holds no file");
  const auto source =
      pack_assets::table_source(*packed, options.function, options.include, options.folder.filename().string());
  return build_tools::write_file(options.output, source);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "pack_assets: " << options.error().text << '\n';
    return 2;
  }
  if (auto status = run(*options); !status) {
    std::cerr << "pack_assets: " << status.error().text << '\n';
    return 1;
  }
  return 0;
}
