// The component commands that the page side names (the bridge's command table
// in platform/README.md, and the invoke calls of the page modules in
// platform/js) must all be granted: a name the table lacks would be refused
// at run time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "config/permissions.hpp"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits a Markdown table row at the bars that are not escaped.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      out.back() += '|';
      ++i;
    } else if (row[i] == '|') {
      out.emplace_back();
    } else {
      out.back() += row[i];
    }
  }
  return out;
}

// Keys of the README's component command table. A cell may name further
// commands of the same component by their bare names:
// "`plugin:autostart|is_enabled`, `enable`, `disable`".
std::set<std::string> readme_keys(const std::string& readme) {
  std::set<std::string> keys;
  const std::regex code("`([^`]*)`");
  const std::regex key("plugin:([a-z-]+)\\|([a-z_]+)");
  const std::regex bare("[a-z_]+");
  std::istringstream lines(readme);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("|")) continue;
    for (const auto& cell : cells(line)) {
      std::string component;
      for (std::sregex_iterator it(cell.begin(), cell.end(), code), end; it != end; ++it) {
        const std::string token = (*it)[1];
        std::smatch m;
        if (std::regex_match(token, m, key)) {
          component = m[1];
          keys.insert(token);
        } else if (!component.empty() && std::regex_match(token, bare)) {
          keys.insert("plugin:" + component + "|" + token);
        }
      }
    }
  }
  return keys;
}

// Every command key written as a string in the page modules and in the
// components' page scripts.
std::set<std::string> page_keys(const fs::path& folder, const std::string& extension) {
  std::set<std::string> keys;
  const std::regex literal("['\"](plugin:[a-z-]+\\|[a-z_]+)['\"]");
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != extension) continue;
    const auto text = read(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) keys.insert((*it)[1]);
  }
  return keys;
}

void expect_all_allowed(const std::set<std::string>& keys, const std::string& where) {
  const auto& allowed = zolva_fenik_config::access_table()->resolved.allowed;
  for (const auto& key : keys) EXPECT_TRUE(allowed.contains(key)) << key << " (" << where << ") is not granted";
}

TEST(PageCommands, TheReadmeTableNamesOnlyGrantedCommands) {
  const auto keys = readme_keys(read(fs::path(ZF_SOURCE_DIR) / "platform" / "README.md"));
  // Enough rows were understood for the check to mean something.
  for (const char* key : {"plugin:app|version", "plugin:autostart|disable", "plugin:process|exit",
                          "plugin:http|fetch_cancel_body", "plugin:resources|close", "plugin:menu|popup"}) {
    EXPECT_TRUE(keys.contains(key)) << key;
  }
  expect_all_allowed(keys, "platform/README.md");
}

TEST(PageCommands, ThePageModulesInvokeOnlyGrantedCommands) {
  const auto keys = page_keys(fs::path(ZF_SOURCE_DIR) / "platform" / "js", ".ts");
  EXPECT_TRUE(keys.contains("plugin:event|listen"));
  EXPECT_TRUE(keys.contains("plugin:http|fetch"));
  expect_all_allowed(keys, "platform/js");
}

TEST(PageCommands, TheComponentsPageScriptsInvokeOnlyGrantedCommands) {
  expect_all_allowed(page_keys(fs::path(ZF_SOURCE_DIR) / "platform" / "components", ".js"), "platform/components");
}

TEST(PageCommands, TheTableParserReadsEscapedBarsAndBareNames) {
  const auto keys = readme_keys(
      "| `a.ts` | `plugin:x-y\\|one`, `two` | `arg` |\n"
      "| `b.ts` | event `x://y` | |\n"
      "text `plugin:z\\|three` outside a table\n");
  EXPECT_EQ(keys, (std::set<std::string>{"plugin:x-y|one", "plugin:x-y|two"}));
}

}  // namespace
