/*
 * Converts a type library description between its in-memory form, a compact byte stream and
 * readable text. WriteTypeLib and ParseTypeLib walk the same nested order: library fields,
 * interfaces with their methods and parameters, then classes with the interfaces they implement.
 * The stream has no field tags, so the two must change together. FormatTypeLib works from the
 * parsed structure alone and uses FindInterface to put names to the ids that classes list.
 */
#include "platform/com/typelib.h"

#include <cstdio>

#include "platform/codepage/utf8.h"
#include "platform/com/binary_io.h"
#include "platform/com/guid.h"

namespace brumo01::com {

namespace {

// Stored little-endian, so the low byte 0x42 comes first and the file starts with the letters in
// reading order.
constexpr std::uint32_t kMagic = 0x424C5442;  // "BTLB"
constexpr std::uint32_t kFormatVersion = 1;

std::string Utf8(std::u16string_view s) { return codepage::ToUtf8(s); }

// The width is a minimum, padded with zeros: 9 with width 3 gives "0x009", and a longer value is
// printed in full.
std::string Hex(std::uint32_t v, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", width, v);
  return text;
}

std::string Version(std::uint16_t major, std::uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Names appear in table order, not bit order: 0x140 gives "dual, automation-compatible". Bits
// without an entry are skipped, so a value with only such bits reads "none".
std::string TypeFlags(std::uint32_t flags) {
  static constexpr struct {
    std::uint32_t bit;
    const char* name;
  } kNames[] = {{TYPEFLAG_FCANCREATE, "creatable"},
                {TYPEFLAG_FDUAL, "dual"},
                {TYPEFLAG_FHIDDEN, "hidden"},
                {TYPEFLAG_FNONEXTENSIBLE, "not extensible"},
                {TYPEFLAG_FOLEAUTOMATION, "automation-compatible"}};
  std::string text;
  for (const auto& n : kNames) {
    if ((flags & n.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += n.name;
  }
  return text.empty() ? "none" : text;
}

// The by-reference bit is taken off before the lookup and comes back as a trailing "*", so
// VT_BYREF with VT_BSTR gives "BSTR*". A type outside the list is shown by its number.
std::string TypeName(VARTYPE vt) {
  const bool byref = (vt & VT_BYREF) != 0;
  std::string base;
  switch (vt & ~VT_BYREF) {
    case VT_EMPTY:
      base = "void";
      break;
    case VT_I4:
      base = "long";
      break;
    case VT_BSTR:
      base = "BSTR";
      break;
    case VT_BOOL:
      base = "VARIANT_BOOL";
      break;
    case VT_VARIANT:
      base = "VARIANT";
      break;
    case VT_DISPATCH:
      base = "IDispatch*";
      break;
    case VT_UNKNOWN:
      base = "IUnknown*";
      break;
    case VT_HRESULT:
      base = "HRESULT";
      break;
    default:
      base = "type " + std::to_string(vt & ~VT_BYREF);
      break;
  }
  return byref ? base + "*" : base;
}

// The case with both bits comes first, or an in-out parameter would be shown as "[in]". Each label
// ends in a space so that the type can follow directly.
std::string ParamFlags(std::uint16_t flags) {
  if ((flags & PARAMFLAG_FIN) && (flags & PARAMFLAG_FOUT)) return "[in, out] ";
  if (flags & PARAMFLAG_FIN) return "[in] ";
  if (flags & PARAMFLAG_FOUT) return "[out] ";
  return "";
}

}  // namespace

// Returns the first match, or null when the library does not describe that id. The pointer refers
// into the interfaces vector, so it is valid only while that vector is unchanged.
const InterfaceDesc* TypeLib::FindInterface(REFIID iid) const {
  for (const InterfaceDesc& i : interfaces) {
    if (i.iid == iid) return &i;
  }
  return nullptr;
}

// Each list is preceded by its count, which is how the parser knows where it ends. Adding,
// removing or reordering a field here needs the same change in ParseTypeLib and a new
// kFormatVersion, because old bytes would otherwise be read into the wrong fields.
std::vector<std::uint8_t> WriteTypeLib(const TypeLib& lib) {
  ByteWriter w;
  w.U32(kMagic);
  w.U32(kFormatVersion);
  w.Guid(lib.libid);
  w.Text(lib.name);
  w.Text(lib.doc);
  w.Text(lib.help_file);
  w.U16(lib.major);
  w.U16(lib.minor);
  w.U32(lib.lcid);
  w.U16(lib.syskind);
  w.U16(lib.flags);
  w.U32(static_cast<std::uint32_t>(lib.interfaces.size()));
  for (const InterfaceDesc& i : lib.interfaces) {
    w.Guid(i.iid);
    w.Text(i.name);
    w.Text(i.doc);
    w.U16(i.major);
    w.U16(i.minor);
    w.U32(i.flags);
    w.Guid(i.base_iid);
    w.Text(i.base_name);
    w.Guid(i.base_libid);
    w.Text(i.base_lib_file);
    w.U16(i.base_lib_major);
    w.U16(i.base_lib_minor);
    w.U32(static_cast<std::uint32_t>(i.funcs.size()));
    for (const FuncDesc& f : i.funcs) {
      // Member ids are signed. The cast keeps the bit pattern, so -4 is stored as 0xFFFFFFFC and
      // the parser's cast back restores it.
      w.U32(static_cast<std::uint32_t>(f.memid));
      w.U16(f.table_index);
      w.U8(f.callconv);
      w.U16(f.result);
      w.Text(f.name);
      w.Text(f.doc);
      w.U8(static_cast<std::uint8_t>(f.params.size()));
      for (const ParamDesc& p : f.params) {
        w.Text(p.name);
        w.U16(p.flags);
        w.U16(p.vt);
      }
    }
  }
  w.U32(static_cast<std::uint32_t>(lib.coclasses.size()));
  for (const CoClassDesc& c : lib.coclasses) {
    w.Guid(c.clsid);
    w.Text(c.name);
    w.Text(c.doc);
    w.U16(c.major);
    w.U16(c.minor);
    w.U32(c.flags);
    w.U32(static_cast<std::uint32_t>(c.impls.size()));
    for (const ImplType& t : c.impls) {
      w.Guid(t.iid);
      w.U32(t.flags);
    }
  }
  return w.Take();
}

// Builds a local TypeLib and moves it to *out only at the end, so a failed parse leaves the
// caller's object untouched. Single reads are not checked; the reader's ok() is tested at each
// 32-bit count, in the loop conditions and once more at the end.
HRESULT ParseTypeLib(std::span<const std::uint8_t> bytes, TypeLib* out) {
  ByteReader r(bytes);
  TypeLib lib;
  if (r.U32() != kMagic || r.U32() != kFormatVersion) return TYPE_E_INVDATAREAD;
  lib.libid = r.Guid();
  lib.name = r.Text();
  lib.doc = r.Text();
  lib.help_file = r.Text();
  lib.major = r.U16();
  lib.minor = r.U16();
  lib.lcid = r.U32();
  lib.syskind = r.U16();
  lib.flags = r.U16();
  // Each count is checked against the bytes left, so a damaged count cannot make
  // the parser reserve more than the input could hold.
  const std::uint32_t interfaces = r.U32();
  if (!r.ok() || interfaces > r.remaining()) return TYPE_E_INVDATAREAD;
  for (std::uint32_t n = 0; n < interfaces && r.ok(); ++n) {
    InterfaceDesc i;
    i.iid = r.Guid();
    i.name = r.Text();
    i.doc = r.Text();
    i.major = r.U16();
    i.minor = r.U16();
    i.flags = r.U32();
    i.base_iid = r.Guid();
    i.base_name = r.Text();
    i.base_libid = r.Guid();
    i.base_lib_file = r.Text();
    i.base_lib_major = r.U16();
    i.base_lib_minor = r.U16();
    const std::uint32_t funcs = r.U32();
    // Every method takes more than one byte, so this is a loose upper bound and not proof that the
    // methods fit. The loop condition stops the work as soon as a read fails.
    if (!r.ok() || funcs > r.remaining()) return TYPE_E_INVDATAREAD;
    for (std::uint32_t k = 0; k < funcs && r.ok(); ++k) {
      FuncDesc f;
      f.memid = static_cast<MEMBERID>(r.U32());
      f.table_index = r.U16();
      f.callconv = r.U8();
      f.result = r.U16();
      f.name = r.Text();
      f.doc = r.Text();
      // An 8-bit count is at most 255, so it needs no check against the bytes left.
      const std::uint8_t params = r.U8();
      for (std::uint8_t p = 0; p < params && r.ok(); ++p) {
        ParamDesc d;
        d.name = r.Text();
        d.flags = r.U16();
        d.vt = r.U16();
        f.params.push_back(std::move(d));
      }
      i.funcs.push_back(std::move(f));
    }
    lib.interfaces.push_back(std::move(i));
  }
  const std::uint32_t classes = r.U32();
  if (!r.ok() || classes > r.remaining()) return TYPE_E_INVDATAREAD;
  for (std::uint32_t n = 0; n < classes && r.ok(); ++n) {
    CoClassDesc c;
    c.clsid = r.Guid();
    c.name = r.Text();
    c.doc = r.Text();
    c.major = r.U16();
    c.minor = r.U16();
    c.flags = r.U32();
    const std::uint32_t impls = r.U32();
    // An entry is a 16-byte id and 4 bytes of flags. With 100 bytes left a count of 100 passes
    // here although only 5 entries fit; the loop then ends at the first failed read and the final
    // test rejects the input.
    if (!r.ok() || impls > r.remaining()) return TYPE_E_INVDATAREAD;
    for (std::uint32_t k = 0; k < impls && r.ok(); ++k) {
      ImplType t;
      t.iid = r.Guid();
      t.flags = r.U32();
      c.impls.push_back(t);
    }
    lib.coclasses.push_back(std::move(c));
  }
  // Catches a read that failed inside the last loops, whose half-filled entries are already in
  // lib. Leftover bytes are refused too, so the input must be exactly one library.
  if (!r.ok() || !r.at_end()) return TYPE_E_INVDATAREAD;
  *out = std::move(lib);
  return S_OK;
}

// Prints interfaces before classes, in stored order, with details indented under their heading.
std::string FormatTypeLib(const TypeLib& lib) {
  std::string s;
  s += "library " + Utf8(lib.name) + " " + Version(lib.major, lib.minor) + " " +
       GuidToString(lib.libid) + "\n";
  s += "  help string \"" + Utf8(lib.doc) + "\"; help file " +
       (lib.help_file.empty() ? std::string("none") : "\"" + Utf8(lib.help_file) + "\"") + "\n";
  s += "  locale " + Hex(lib.lcid, 3) + ", system " +
       (lib.syskind == SYS_WIN32 ? std::string("32-bit Windows")
                                 : "kind " + std::to_string(lib.syskind)) +
       "\n";
  for (const InterfaceDesc& i : lib.interfaces) {
    s += "interface " + Utf8(i.name) + " " + Version(i.major, i.minor) + " " + GuidToString(i.iid) +
         "\n";
    s += "  " + TypeFlags(i.flags) + "\n";
    s += "  derived from " + Utf8(i.base_name) + " " + GuidToString(i.base_iid) + " of \"" +
         Utf8(i.base_lib_file) + "\" " + Version(i.base_lib_major, i.base_lib_minor) + " " +
         GuidToString(i.base_libid) + "\n";
    for (const FuncDesc& f : i.funcs) {
      // The stored index is 0-based and counts the inherited methods, while the text counts from
      // 1. The first method after the seven IDispatch ones has index 7 and is shown as table entry
      // 8.
      s += "  method " + Utf8(f.name) + ": member id " +
           Hex(static_cast<std::uint32_t>(f.memid), 8) + ", table entry " +
           std::to_string(f.table_index + 1) + " (after the " +
           std::to_string(kDispatchMethodCount) + " IDispatch methods)" +
           (f.callconv == CC_STDCALL ? ", stdcall" : "") + "\n";
      s += "    " + TypeName(f.result) + " " + Utf8(f.name) + "(";
      for (std::size_t p = 0; p < f.params.size(); ++p) {
        if (p > 0) s += ", ";
        s +=
            ParamFlags(f.params[p].flags) + TypeName(f.params[p].vt) + " " + Utf8(f.params[p].name);
      }
      s += ")\n";
    }
  }
  for (const CoClassDesc& c : lib.coclasses) {
    s += "class " + Utf8(c.name) + " " + Version(c.major, c.minor) + " " + GuidToString(c.clsid) +
         "\n";
    s += "  " + TypeFlags(c.flags) + "\n";
    bool has_source = false;
    for (const ImplType& t : c.impls) {
      // A class may list an interface that this library does not describe. Then only its id is
      // printed, without a name.
      const InterfaceDesc* i = lib.FindInterface(t.iid);
      s += std::string("  ") + ((t.flags & IMPLTYPEFLAG_FDEFAULT) ? "[default] " : "") +
           ((t.flags & IMPLTYPEFLAG_FSOURCE) ? "[source] " : "") + "interface " +
           (i != nullptr ? Utf8(i->name) + " " : std::string()) + GuidToString(t.iid) + "\n";
      // Remembers whether any listed interface is an event source, so that the absence of one can
      // be stated after the loop.
      has_source = has_source || (t.flags & IMPLTYPEFLAG_FSOURCE) != 0;
    }
    if (!has_source) s += "  no event source interface\n";
  }
  return s;
}

}  // namespace brumo01::com
