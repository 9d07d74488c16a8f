/*
 * Packs a test suite into one tar file. build_bundle first takes an entry name from every listed
 * script and binary. It then takes the suite from the user's spec file or builds it from those
 * names, and checks every input with stat before anything is written. Inputs must be regular files
 * or directories, and the output must not share a device and inode with any of them. write_archive
 * packs the suite's YAML as spec.yaml, then reopens and rechecks each input through open_input.
 * The archive goes into a PartFile that is committed only once complete and is discarded on any
 * failure.
 */
#include "suite_bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <velto_client/error_sites.hpp>
#include <velto_client/file_io.hpp>
#include <velto_client/log.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/text.hpp>

#include "tar_writer.hpp"

namespace velto_client::suite_bundle {

namespace {

using error::VeltoClientError;
using velto_types::Ok;
using velto_types::Result;
using velto_types::Unexpected;
namespace spec = velto_types::specification_types;

// The bundle is built for the test-suite handlers and logs under their target.
constexpr std::string_view log_target = "velto_client::test_suite_handlers";

// A client error of this module, logged at error level as it is made.
VeltoClientError refusal(std::string message, const error::ErrorSite& site) {
  // Logs the record under this module's target and returns it as a VeltoClientError, so each
  // refusal leaves one error line.
  error::Client record = error::Client::create(std::move(message), error::module_name, site.source, site.line);
  VELTO_LOG_ERROR(log_target, "{}", record.to_string());
  return record;
}

std::string debug_path(std::string_view path) {
  std::string out;
  velto_types::debug::append_str(out, path);
  return out;
}

// A listed file as it will be packed.
struct Input {
  std::string path;
  // The archive entry name, which is the path's last component from file_name: "bin/tool/" gives
  // "tool".
  std::string name;
};

// FIFOs, sockets and device files are refused, both at the first stat and again after opening.
bool packable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// Matching device and inode means the same file even when it is reached through another path or a
// link.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

VeltoClientError special_file(std::string_view path) {
  return refusal(fmt::format("Not a regular file or a directory: {}", debug_path(path)),
                 error::sites::test_suite_build_special_file);
}

// The specification the user wrote, and its file's identity.
Result<spec::TestSuite, VeltoClientError> read_spec_file(const std::string& path, struct stat& identity) {
  VELTO_LOG_DEBUG(log_target, "User provided a spec");
  // The unique_ptr closes the stream on every return, the error ones included.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  // The identity comes from the open stream, so it describes the file actually parsed, whatever
  // the path names later.
  if (::fstat(::fileno(file.get()), &identity) != 0) {
    return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  }
  auto suite = spec::read_test_suite_file(file.get());
  if (!suite) return Unexpected{VeltoClientError::from(std::move(suite.error()))};
  return std::move(*suite);
}

// Opens a listed file for packing and describes it as it is now. The open
// does not block on a file that has become a pipe since it was checked.
Result<std::pair<int, tar::FileMeta>, VeltoClientError> open_input(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  struct stat st {};
  // Until the pair is returned, the descriptor belongs to this function, so each failure path
  // closes it first.
  if (::fstat(fd, &st) != 0) {
    const auto failure = error::IoError::last_os_error();
    ::close(fd);
    return Unexpected{VeltoClientError::from(failure)};
  }
  // Checked again on the descriptor because the path may have changed type since build_bundle ran
  // stat on it.
  if (!packable(st.st_mode)) {
    ::close(fd);
    return Unexpected{special_file(path)};
  }
  // The metadata comes from this fstat, so the size and type match the file that is read, not the
  // earlier stat.
  return std::pair{fd, tar::FileMeta::from_stat(st)};
}

Result<Ok, VeltoClientError> write_archive(int out, std::string_view yaml, const std::vector<Input>& inputs) {
  tar::Writer writer(out);
  // spec.yaml always comes first, ahead of the inputs in their listed order.
  if (auto r = writer.append_data("spec.yaml", yaml); !r) return Unexpected{VeltoClientError::from(r.error())};
  for (const Input& input : inputs) {
    auto opened = open_input(input.path);
    if (!opened) return Unexpected{std::move(opened.error())};
    const file_io::Fd in(opened->first);
    if (auto r = writer.append_file(input.name, opened->second, in.get(), input.path); !r) {
      return Unexpected{VeltoClientError::from(r.error())};
    }
  }
  if (auto r = writer.finish(); !r) return Unexpected{VeltoClientError::from(r.error())};
  return Ok{};
}

}  // namespace

std::optional<std::string> file_name(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  // The test uses <= so the text after the last slash is visited too. "a/b" yields "a" then "b",
  // and "a/b/" ends with an empty component that is skipped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    // Empty and "." components are skipped, so "dir/sub/./" keeps "sub". A ".." is kept here and
    // refused below, so "dir/.." has no name.
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last.empty() || last == ".." || !velto_types::text::valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

spec::TestSuite spec_from_file_names(const std::vector<std::string>& binary_names,
                                     const std::vector<std::string>& script_names) {
  VELTO_LOG_INFO(log_target, "No spec provided, building based on files");
  spec::TestSuite suite;
  suite.schema_version = "1.0";

  // The maps are keyed by name, so duplicate names collapse into one entry and iteration is in
  // ascending order.
  std::map<std::string, spec::Script> scripts;
  for (const std::string& name : script_names) {
    spec::Script script{velto_types::enums::TestScriptFormat::Python, name, std::nullopt, std::nullopt};
    VELTO_LOG_INFO(log_target, "Adding script to spec: {}", velto_types::to_debug(script));
    scripts.insert_or_assign(name, std::move(script));
  }
  if (script_names.empty()) {
    VELTO_LOG_WARN(log_target, "No scripts found");
  } else {
    suite.add_scripts = scripts;
  }

  std::map<std::string, spec::Binary> binaries;
  for (const std::string& name : binary_names) {
    spec::Binary binary{name, std::nullopt};
    VELTO_LOG_INFO(log_target, "Adding binary to spec: {}", velto_types::to_debug(binary));
    binaries.insert_or_assign(name, std::move(binary));
  }
  // Without binaries no test cases are made, even when scripts were listed.
  if (binary_names.empty()) {
    VELTO_LOG_WARN(log_target, "No binaries found");
    return suite;
  }
  suite.add_binaries = binaries;

  VELTO_LOG_INFO(log_target, "Adding binaries to new test case");
  std::vector<spec::TestCase> cases;
  // Each binary gets its own case followed by one per script. Binaries {a, b} with script {s} give
  // a, s, b, s, which is binaries × (1 + scripts) cases.
  for (const auto& [binary, unused] : binaries) {
    spec::TestCase binary_case;
    binary_case.binary = spec::UuidAndOrLabel{std::nullopt, binary};
    cases.push_back(std::move(binary_case));
    if (script_names.empty()) continue;
    VELTO_LOG_INFO(log_target, "Adding scripts to new test case");
    for (const auto& [script, unused_script] : scripts) {
      spec::TestCase script_case;
      script_case.test_script = spec::UuidAndOrLabel{std::nullopt, script};
      cases.push_back(std::move(script_case));
    }
  }
  VELTO_LOG_INFO(log_target, "Adding {} test cases", cases.size());
  suite.test_cases = std::move(cases);
  return suite;
}

Result<Ok, VeltoClientError> build_bundle(const api_requests::TestSuiteBuild& request) {
  // Scripts, then binaries: the order of their archive entries.
  std::vector<Input> inputs;
  std::vector<std::string> script_names;
  std::vector<std::string> binary_names;
  // The pointer comparison below tells which list a path came from. The first path without a
  // usable name refuses the whole build before any file is opened.
  for (const auto* list : {&request.scripts, &request.binaries}) {
    for (const std::string& path : *list) {
      auto name = file_name(path);
      if (!name) {
        return Unexpected{refusal(fmt::format("No usable file name in path {}", debug_path(path)),
                                  error::sites::test_suite_build_no_file_name)};
      }
      (list == &request.scripts ? script_names : binary_names).push_back(*name);
      inputs.push_back({path, std::move(*name)});
    }
  }

  // Every file the build reads, for the check against the output.
  std::vector<std::pair<std::string, struct stat>> read_files;
  spec::TestSuite suite;
  if (request.maybe_spec) {
    struct stat identity {};
    // With a spec file, the listed names are packed but not added to the suite. The spec file's
    // identity joins the output check.
    auto read = read_spec_file(*request.maybe_spec, identity);
    if (!read) return Unexpected{std::move(read.error())};
    suite = std::move(*read);
    read_files.emplace_back(*request.maybe_spec, identity);
  } else {
    suite = spec_from_file_names(binary_names, script_names);
  }

  for (const Input& input : inputs) {
    struct stat st {};
    // stat follows links, so a link to a regular file or directory is accepted and its target's
    // identity is compared.
    if (::stat(input.path.c_str(), &st) != 0) {
      const std::error_code code(errno, std::system_category());
      return Unexpected{VeltoClientError::from(error::IoError(code, "when getting metadata for " + input.path))};
    }
    if (!packable(st.st_mode)) return Unexpected{special_file(input.path)};
    read_files.emplace_back(input.path, st);
  }
  struct stat output_st {};
  // The check runs only when the output already exists, since a missing output cannot be an input.
  if (::stat(request.output.c_str(), &output_st) == 0) {
    for (const auto& [path, st] : read_files) {
      if (same_file(st, output_st)) {
        return Unexpected{
            refusal(fmt::format("Output {} is the same file as input {}", debug_path(request.output), debug_path(path)),
                    error::sites::test_suite_build_output_is_input)};
      }
    }
  }

  // The suite is serialised inside a map keyed by the request's label.
  const std::string yaml = spec::write_test_suites_yaml(spec::TestSuiteMap{{request.label, std::move(suite)}});

  // Written beside the output and put in its place once complete; through
  // links, straight into a special file, keeping a replaced file's mode.
  file_io::PartFile out(request.output);
  if (!out.create()) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  auto written = write_archive(out.fd(), yaml, inputs);
  // Commit runs only after the whole archive is written. A commit failure becomes the result, so
  // the discard below covers it too.
  if (written && !out.commit()) written = Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  if (!written) {
    out.discard();
    return written;
  }
  return Ok{};
}

}  // namespace velto_client::suite_bundle
