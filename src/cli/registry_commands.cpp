/*
 * Turns three subcommands into calls on the component runtime and exit statuses, and builds the
 * version text separately. A command's callback hands the parsed library argument to its runner,
 * which first resolves it to a path, then works through HRESULT-returning calls and stops at the
 * first failure. Results go to standard output and failures to standard error as one line, with
 * the status handed back through the caller's variable. The version text takes another path: it
 * returns a string, so a library that cannot be found or read becomes part of the text instead of
 * a status.
 */
#include "cli/registry_commands.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "host/public_ids.h"
#include "hosting/page_session.h"
#include "platform/codepage/utf8.h"
#include "platform/com/registry.h"
#include "platform/com/resources.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib.h"
#include "platform/com/version_info.h"
#include "version.h"

namespace brumo01::cli {

namespace {

// The library named on the command line, or the one beside the executable; as an
// absolute path, since that is what registration records.
std::string LibraryPath(const std::string& given) {
  const std::string path = given.empty() ? hosting::InstalledLibrary() : given;
  char resolved[PATH_MAX];
  // When the path cannot be resolved, for instance because the file does not exist, it goes on as
  // given, so the later failure message names what the person typed.
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Returns the failing status so that a caller can report and leave in one statement.
int Fail(const std::string& what) {
  std::fprintf(stderr, "varzel: %s\n", what.c_str());
  return kExitCallFailed;
}

// `add` picks both the entry point called and the word printed on success; the error handling is
// common to both directions.
int RunRegister(const std::string& given, bool add) {
  const std::string library = LibraryPath(given);
  std::string error;
  const com::HRESULT hr =
      add ? com::RegisterServer(library, &error) : com::UnregisterServer(library, &error);
  if (com::Failed(hr)) {
    // The library's own entry point reports only an HRESULT; say which file it meant.
    if (hr == com::REGDB_E_READREGDB || hr == com::REGDB_E_WRITEREGDB) {
      com::Registry registry;
      std::string detail;
      // Loading the registry again serves only to obtain a detailed reason. If this load succeeds,
      // as it may after a failed write, the line below falls back to the registry's path and the
      // HRESULT's text.
      if (com::Failed(registry.Load(com::RegistryPath(), &detail)) && !detail.empty()) {
        return Fail(detail);
      }
      return Fail("registry " + com::RegistryPath() + ": " + com::HresultText(hr));
    }
    return Fail(error.empty() ? library + ": " + com::HresultText(hr) : error);
  }
  std::printf("%s %s in %s\n", add ? "registered" : "unregistered", library.c_str(),
              com::RegistryPath().c_str());
  return kExitOk;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // Room for a space, two digits and the terminating NUL. The first byte gets no space, so 0A and
  // FF give "0A FF".
  char hex[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", bytes[i]);
    text += hex;
  }
  return text;
}

// Prints as it goes, so a library whose version resource is missing still has its resource list,
// type library and interface id on standard output before the failing status is returned.
int RunTypelib(const std::string& given) {
  const std::string library = LibraryPath(given);
  std::vector<com::Resource> resources;
  std::string error;
  if (com::Failed(com::LoadResources(library, &resources, &error))) return Fail(error);
  std::printf("%s\n", library.c_str());
  for (const com::Resource& r : resources) {
    std::printf("resource %s %u, language 0x%04X, %zu bytes\n", r.type.c_str(), r.number,
                r.language, r.data.size());
  }
  // Reused for three lookups in turn; each resource's data is consumed before the next lookup
  // overwrites the pointer.
  const com::Resource* found = nullptr;
  if (com::Failed(com::FindResource(resources, kTypeLibType, 1, &found))) {
    return Fail(library + ": has no resource TYPELIB 1");
  }
  com::TypeLib lib;
  if (com::Failed(com::ParseTypeLib(found->data, &lib))) {
    return Fail(library + ": resource TYPELIB 1 is damaged");
  }
  std::fputs(com::FormatTypeLib(lib).c_str(), stdout);
  if (com::Failed(com::FindResource(resources, kIidResourceType, 1, &found))) {
    return Fail(library + ": has no resource _IID_VARZEL01 1");
  }
  std::printf("_IID_VARZEL01 1: %s\n", HexBytes(found->data).c_str());
  if (com::Failed(com::FindResource(resources, com::kVersionResourceType, 1, &found))) {
    return Fail(library + ": has no version resource");
  }
  com::VersionInfo version;
  if (com::Failed(com::ParseVersionInfo(found->data, &version))) {
    return Fail(library + ": its version resource is damaged");
  }
  std::fputs(com::FormatVersionInfo(version).c_str(), stdout);
  return kExitOk;  // what standard output refused, the command's end tells
}

}  // namespace

std::string VersionText() {
  std::string text = std::string("varzel ") + kVersionTextUtf8 + "\n";
  std::string library;
  try {
    library = hosting::ComponentLibrary(hosting::InstalledLibrary());
  } catch (const hosting::SessionError& error) {
    return text + error.what() + "\n";
  }
  std::vector<com::Resource> resources;
  std::string error;
  const com::Resource* found = nullptr;
  com::VersionInfo version;
  if (com::Failed(com::LoadResources(library, &resources, &error))) return text + error + "\n";
  // The order matters: `found` is dereferenced only once the lookup has succeeded.
  if (com::Failed(com::FindResource(resources, com::kVersionResourceType, 1, &found)) ||
      com::Failed(com::ParseVersionInfo(found->data, &version))) {
    return text + library + ": no readable version resource\n";
  }
  // The version as the library spells it (its FileVersion string); the resource's
  // other strings are varzel typelib's to show.
  std::string spelled;
  for (const auto& [key, value] : version.strings) {
    if (key == u"FileVersion") spelled = codepage::ToUtf8Text(value);
  }
  if (spelled.empty()) {
    for (const std::uint16_t part : version.file_version) {
      spelled += (spelled.empty() ? "" : ".") + std::to_string(part);
    }
  }
  // A path without a slash is kept whole, since npos + 1 wraps to 0.
  const std::string name = library.substr(library.rfind('/') + 1);
  return text + name + " " + spelled + " (" + library + ")\n";
}

namespace {}  // namespace

void AddRegistryCommands(CLI::App& app, int& status) {
  // The callbacks hold shared ownership because parsing fills the string after this function has
  // returned. `status` is captured by reference, so the caller's variable must outlive the parse.
  auto library = std::make_shared<std::string>();
  const std::string library_help = "the component library; brumo01.so beside varzel without it";
  CLI::App* add = app.add_subcommand(
      "register", "Record the component library in the component registry (BRUMO01_REGISTRY)");
  add->add_option("LIBRARY", *library, library_help);
  add->callback([library, &status] { status = RunRegister(*library, true); });
  CLI::App* remove = app.add_subcommand(
      "unregister", "Remove what register recorded, and nothing else, from the registry");
  remove->add_option("LIBRARY", *library, library_help);
  remove->callback([library, &status] { status = RunRegister(*library, false); });
  CLI::App* typelib = app.add_subcommand(
      "typelib", "Print the type library, the interface id and the version of the library");
  typelib->add_option("LIBRARY", *library, library_help);
  typelib->callback([library, &status] { status = RunTypelib(*library); });
}

}  // namespace brumo01::cli
