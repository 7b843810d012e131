/*
 * Checks the binary formats that a library file carries: type library, resource table, version
 * resource, and the ELF section around them. The format tests write a value, parse the bytes and
 * compare, and most then damage the bytes and expect one fixed refusal code. SampleLib supplies
 * the type library for both the round trip and the truncation test. The ELF test uses the running
 * test program as its valid file, so it needs /proc.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/resources.h"
#include "platform/com/typelib.h"
#include "platform/com/version_info.h"

namespace brumo01::com {
namespace {

namespace fs = std::filesystem;

// Small, but with non-ASCII text, flags, by-reference parameters and a base known by name only.
// The coclass lists the same id as the interface, which lets the formatted text name it `_i`.
TypeLib SampleLib() {
  TypeLib lib;
  lib.libid = IID_ITypeInfo;
  lib.name = u"lib";
  lib.doc = u"help ç";
  lib.major = 1;
  lib.lcid = 0x409;
  InterfaceDesc i;
  i.iid = IID_IDispatch;
  i.name = u"_i";
  i.flags = TYPEFLAG_FDUAL | TYPEFLAG_FHIDDEN;
  i.base_name = u"IDispatch";
  // The 7 is a zero-based slot: IUnknown's 3 methods and IDispatch's 4 come first, so the text
  // calls it entry 8.
  i.funcs.push_back(FuncDesc{0x60030001,
                             7,
                             CC_STDCALL,
                             VT_HRESULT,
                             u"M",
                             u"",
                             {{u"A", PARAMFLAG_FIN, VT_BYREF | VT_BSTR},
                              {u"B", PARAMFLAG_FIN | PARAMFLAG_FOUT, VT_BYREF | VT_VARIANT}}});
  lib.interfaces.push_back(i);
  lib.coclasses.push_back(
      CoClassDesc{IID_IUnknown, u"c", u"", 1, 0, TYPEFLAG_FCANCREATE, {{IID_IDispatch, 1}}});
  return lib;
}

TEST(TypeLibFormat, RoundTripsAndReadsReadably) {
  const std::vector<std::uint8_t> bytes = WriteTypeLib(SampleLib());
  TypeLib parsed;
  ASSERT_EQ(ParseTypeLib(bytes, &parsed), S_OK);
  // Comparing bytes stands in for comparing structures: a non-default field lost in parsing would
  // be missing from the second writing.
  EXPECT_EQ(WriteTypeLib(parsed), bytes);
  EXPECT_EQ(FormatTypeLib(parsed),
            "library lib 1.0 {6B0C1E52-3D47-4E8A-9F12-5C7A210B83D4}\n"
            "  help string \"help ç\"; help file none\n"
            "  locale 0x409, system 32-bit Windows\n"
            "interface _i 0.0 {00020400-0000-0000-C000-000000000046}\n"
            "  dual, hidden\n"
            "  derived from IDispatch {00000000-0000-0000-0000-000000000000} of \"\" 0.0 "
            "{00000000-0000-0000-0000-000000000000}\n"
            "  method M: member id 0x60030001, table entry 8 (after the 7 IDispatch methods), "
            "stdcall\n"
            "    HRESULT M([in] BSTR* A, [in, out] VARIANT* B)\n"
            "class c 1.0 {00000000-0000-0000-C000-000000000046}\n"
            "  creatable\n"
            "  [default] interface _i {00020400-0000-0000-C000-000000000046}\n"
            "  no event source interface\n");
}

// Every prefix of a good file, and the file with a byte more, is refused cleanly.
TEST(TypeLibFormat, TruncatedOrPaddedIsRefused) {
  std::vector<std::uint8_t> bytes = WriteTypeLib(SampleLib());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    TypeLib parsed;
    ASSERT_EQ(ParseTypeLib(std::span(bytes.data(), n), &parsed), TYPE_E_INVDATAREAD) << n;
  }
  bytes.push_back(0);
  TypeLib parsed;
  EXPECT_EQ(ParseTypeLib(bytes, &parsed), TYPE_E_INVDATAREAD);
  // A huge count in a short file must not be believed.
  std::vector<std::uint8_t> lying = WriteTypeLib(TypeLib{});
  // Sets the lowest and highest byte of a little-endian 32-bit field, so a zero there becomes
  // 0x7F0000FF, over two billion entries.
  lying[lying.size() - 8] = 0xFF;
  lying[lying.size() - 5] = 0x7F;
  EXPECT_EQ(ParseTypeLib(lying, &parsed), TYPE_E_INVDATAREAD);
}

TEST(ResourceTable, RoundTripsAndFinds) {
  const std::vector<Resource> in = {{"TYPELIB", 1, 0, {1, 2, 3}}, {"X", 7, 0x409, {}}};
  const std::vector<std::uint8_t> bytes = WriteResourceTable(in);
  std::vector<Resource> out;
  ASSERT_EQ(ParseResourceTable(bytes, &out), S_OK);
  ASSERT_EQ(out.size(), 2u);
  const Resource* found = nullptr;
  ASSERT_EQ(FindResource(out, "TYPELIB", 1, &found), S_OK);
  EXPECT_EQ(found->data, (std::vector<std::uint8_t>{1, 2, 3}));
  // A known type with a wrong number and an unknown type give different codes. `found` still
  // points at the earlier hit, so the null check shows that a failed search clears it.
  EXPECT_EQ(FindResource(out, "TYPELIB", 2, &found), E_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResource(out, "VERSION", 1, &found), E_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ASSERT_EQ(ParseResourceTable(std::span(bytes.data(), n), &out), TYPE_E_INVDATAREAD) << n;
  }
}

// Entries whose data overlap would each copy it: a small table would ask for
// memory without end. Our tables never overlap, so together they hold no more
// than the table itself.
TEST(ResourceTable, DataTogetherLargerThanTheTableIsRefused) {
  std::vector<Resource> in(2000, Resource{"X", 1, 0, {}});
  std::vector<std::uint8_t> bytes = WriteResourceTable(in);
  // Every entry's data: the whole table.
  for (std::size_t at = 12; at < bytes.size(); at += 2 + 1 + 2 + 2 + 4 + 4) {
    const std::size_t size_at = at + 2 + 1 + 2 + 2 + 4;
    for (int i = 0; i < 4; ++i) {
      bytes[size_at - 4 + static_cast<std::size_t>(i)] = 0;
      // Little-endian: 30012 is 0x753C, stored as 3C 75 00 00.
      bytes[size_at + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(bytes.size() >> (8 * i));
    }
  }
  std::vector<Resource> out;
  EXPECT_EQ(ParseResourceTable(bytes, &out), TYPE_E_INVDATAREAD);
  EXPECT_TRUE(out.empty());
}

TEST(VersionInfoFormat, RoundTrips) {
  VersionInfo info{{2, 0, 0, 3}, {2, 0, 0, 3}, 0x409, kCodePageUnicode, {{u"Comments", u"Varzel"}}};
  VersionInfo parsed;
  ASSERT_EQ(ParseVersionInfo(WriteVersionInfo(info), &parsed), S_OK);
  // The language is padded to four hex digits here, unlike the locale in the type library text.
  EXPECT_EQ(FormatVersionInfo(parsed),
            "version 2.0.0.3 (file), 2.0.0.3 (product); strings for language 0x0409, Unicode\n"
            "  Comments \"Varzel\"\n");
}

TEST(ElfSection, BadFilesGetStandardResults) {
  // The process id keeps parallel runs apart; leftovers under a reused id are removed first.
  const fs::path dir = fs::temp_directory_path() / ("brumo01_elf_test_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_EQ(ReadElfSection((dir / "missing.so").string(), kResourceSection, &bytes, &error),
            E_MOD_NOT_FOUND);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // read.
  std::ofstream(dir / "text.so") << "not a library";
  EXPECT_EQ(ReadElfSection((dir / "text.so").string(), kResourceSection, &bytes, &error),
            TYPE_E_INVDATAREAD);
  // This test program is an ELF file without our section.
  EXPECT_EQ(ReadElfSection("/proc/self/exe", kResourceSection, &bytes, &error),
            E_RESOURCE_DATA_NOT_FOUND);
  // Finding .text in the same file shows that the refusal above was about the section's name, not
  // the file.
  EXPECT_EQ(ReadElfSection("/proc/self/exe", ".text", &bytes, &error), S_OK);
  EXPECT_FALSE(bytes.empty());
  // Cut short inside its section table.
  fs::copy_file("/proc/self/exe", dir / "cut.so");
  // Linkers usually put the section table last, and a 64-bit entry takes 64 bytes, so losing 100
  // bytes cuts into it.
  fs::resize_file(dir / "cut.so", fs::file_size(dir / "cut.so") - 100);
  EXPECT_EQ(ReadElfSection((dir / "cut.so").string(), ".text", &bytes, &error), TYPE_E_INVDATAREAD);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brumo01::com
