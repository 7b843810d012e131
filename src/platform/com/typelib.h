// Type libraries in a small binary format of ours, and their readable form.
//
// A type library describes what a library publishes: its interfaces with their
// methods (member id, place in the interface's table, parameters) and its
// creatable classes. The runtime parses it to answer GetIDsOfNames and
// GetTypeInfo, and `varzel typelib` prints it. Flag and type values are the
// platform's (TYPEFLAG_*, PARAMFLAG_*, IMPLTYPEFLAG_*, VT_*, CC_STDCALL).
//
// Format (little-endian; texts are a u32 count of UTF-16 code units then the
// units): "BTLB", u32 format version 1; library: id, name, help string, help file,
// u16 major, u16 minor, u32 locale, u16 system kind, u16 flags; u32 interface count
// and per interface: id, name, help string, u16 major, u16 minor, u32 flags, base
// interface id, base name, base library id, base library file, u16 base library
// major, u16 minor, u32 method count and per method: i32 member id, u16 table
// index (0-based, counting the base interface's methods), u8 calling convention,
// u16 result type, name, help string, u8 parameter count and per parameter: name,
// u16 flags, u16 type; u32 class count and per class: id, name, help string, u16
// major, u16 minor, u32 flags, u32 interface count and per interface: id, u32 flags.
#ifndef BRUMO01_PLATFORM_COM_TYPELIB_H_
#define BRUMO01_PLATFORM_COM_TYPELIB_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace brumo01::com {

inline constexpr std::uint32_t TYPEFLAG_FCANCREATE = 0x2;
inline constexpr std::uint32_t TYPEFLAG_FHIDDEN = 0x10;
inline constexpr std::uint32_t TYPEFLAG_FDUAL = 0x40;
inline constexpr std::uint32_t TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr std::uint32_t TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr std::uint16_t PARAMFLAG_FIN = 0x1;
inline constexpr std::uint16_t PARAMFLAG_FOUT = 0x2;
inline constexpr std::uint32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr std::uint32_t IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr std::uint8_t CC_STDCALL = 4;
inline constexpr std::uint16_t SYS_WIN32 = 1;
// IUnknown's three methods and IDispatch's four come before a dual interface's own.
inline constexpr std::uint16_t kDispatchMethodCount = 7;

struct ParamDesc {
  std::u16string name;
  std::uint16_t flags = 0;
  VARTYPE vt = VT_EMPTY;
};

struct FuncDesc {
  MEMBERID memid = 0;
  std::uint16_t table_index = 0;
  std::uint8_t callconv = CC_STDCALL;
  VARTYPE result = VT_HRESULT;
  std::u16string name;
  std::u16string doc;
  std::vector<ParamDesc> params;
};

struct InterfaceDesc {
  IID iid{};
  std::u16string name;
  std::u16string doc;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint32_t flags = 0;
  IID base_iid{};
  std::u16string base_name;
  GUID base_libid{};
  std::u16string base_lib_file;
  std::uint16_t base_lib_major = 0;
  std::uint16_t base_lib_minor = 0;
  std::vector<FuncDesc> funcs;
};

struct ImplType {
  IID iid{};
  std::uint32_t flags = 0;
};

struct CoClassDesc {
  CLSID clsid{};
  std::u16string name;
  std::u16string doc;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint32_t flags = 0;
  std::vector<ImplType> impls;
};

struct TypeLib {
  GUID libid{};
  std::u16string name;
  std::u16string doc;
  std::u16string help_file;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  LCID lcid = 0;
  std::uint16_t syskind = SYS_WIN32;
  std::uint16_t flags = 0;
  std::vector<InterfaceDesc> interfaces;
  std::vector<CoClassDesc> coclasses;

  const InterfaceDesc* FindInterface(REFIID iid) const;
};

std::vector<std::uint8_t> WriteTypeLib(const TypeLib& lib);
// TYPE_E_INVDATAREAD for bytes that are not a whole type library of this format.
HRESULT ParseTypeLib(std::span<const std::uint8_t> bytes, TypeLib* lib);
// Several lines, each ending in "\n"; UTF-8.
std::string FormatTypeLib(const TypeLib& lib);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_TYPELIB_H_
