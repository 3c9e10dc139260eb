// resolve_access: resolves the application's capability against the
// components' permission manifests, at build time, into C++ tables.
//
//   resolve_access --manifests DIR --capability FILE
//                  --site-origin ORIGIN --auth-domain DOMAIN --output HEADER
//
// DIR holds one manifest per component (*.json), FILE the capability; the
// site origin and auth domain make the HTTP allow list that the capability
// names as {"from_settings": "http_allow_list"}. Any fault in the data (an
// unknown permission, a malformed file, a bad setting) stops the build with a
// message that names it.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "config/http_scope.hpp"
#include "emit_tables.hpp"
#include "permission_files.hpp"
#include "resolve.hpp"

namespace {

struct Options {
  std::filesystem::path manifests;
  std::filesystem::path capability;
  std::string site_origin;
  std::string auth_domain;
  std::filesystem::path output;
};

constexpr std::string_view kUsage =
    "usage: resolve_access --manifests DIR --capability FILE --site-origin ORIGIN --auth-domain DOMAIN --output HEADER";

platform::Result<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return platform::fail(std::string(arg) + " wants a value");
    const std::string value = argv[++i];
    if (arg == "--manifests") {
      options.manifests = value;
    } else if (arg == "--capability") {
      options.capability = value;
    } else if (arg == "--site-origin") {
      options.site_origin = value;
    } else if (arg == "--auth-domain") {
      options.auth_domain = value;
    } else if (arg == "--output") {
      options.output = value;
    } else {
      return platform::fail("unknown option " + std::string(arg));
    }
  }
  if (options.manifests.empty() || options.capability.empty() || options.site_origin.empty() ||
      options.auth_domain.empty() || options.output.empty()) {
    return platform::fail("every option is required");
  }
  return options;
}

platform::Status run(const Options& options) {
  auto http = zolva_fenik_config::http_allow_list(options.site_origin, options.auth_domain);
  if (!http) return http.error();
  const resolve_access::NamedLists lists{{"http_allow_list", std::move(http).value()}};

  auto manifests = resolve_access::load_manifests(options.manifests);
  if (!manifests) return manifests.error();
  auto capability = resolve_access::load_capability(options.capability, lists);
  if (!capability) return capability.error();
  auto resolution = resolve_access::resolve(*manifests, *capability);
  if (!resolution) return resolution.error();

  const auto text = resolve_access::emit_tables(*manifests, *resolution);
  std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return platform::fail("cannot write " + options.output.string());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "resolve_access: " << options.error().text << "\n" << kUsage << "\n";
    return 2;
  }
  if (auto status = run(*options); !status) {
    std::cerr << "resolve_access: " << status.error().text << "\n";
    return 1;
  }
  return 0;
}
