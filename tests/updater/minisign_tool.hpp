#pragma once
// Key pairs and signatures made with the minisign program itself, so that
// the verifier is held against the real format rather than our reading of it.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "files.hpp"
#include "run_program.hpp"

#ifndef UPD_TEST_MINISIGN
#define UPD_TEST_MINISIGN "minisign"
#endif

namespace upd_test {

struct KeyPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  // The public-key file's text: a comment line and the key line.
  std::string public_text;
};

inline KeyPair make_key_pair(const std::filesystem::path& folder, const std::string& name) {
  KeyPair pair{folder / (name + ".pub"), folder / (name + ".key"), ""};
  const auto result = run_program({UPD_TEST_MINISIGN, "-G", "-W", "-p", pair.public_file.string(), "-s",
                                   pair.secret_file.string()},
                                  folder / (name + ".out"));
  if (result.exit_code != 0) {
    throw std::runtime_error("minisign -G failed (exit " + std::to_string(result.exit_code) +
                             "): is the minisign package installed?");
  }
  pair.public_text = read_file(pair.public_file);
  return pair;
}

enum class SignatureForm { Prehashed, Legacy };

// The text of the .minisig file for `file`.
inline std::string sign_file(const KeyPair& pair, const std::filesystem::path& file, const std::string& trusted_comment,
                             SignatureForm form) {
  const auto signature_file = file.string() + (form == SignatureForm::Legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> args = {UPD_TEST_MINISIGN, "-S", "-s", pair.secret_file.string(), "-m", file.string(),
                                   "-x", signature_file, "-t", trusted_comment};
  if (form == SignatureForm::Legacy) args.push_back("-l");
  const auto result = run_program(args, file.string() + ".sign.out");
  if (result.exit_code != 0) throw std::runtime_error("minisign -S failed on " + file.string());
  return read_file(signature_file);
}

}  // namespace upd_test
