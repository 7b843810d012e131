// What the page and its component library publish, for the component and every
// host alike: the element and event-source numbers, the dispatch ids of the two
// handled events and of the published method, and the ids and file name by which
// a host finds the library. These never change: pages, registries and clients
// keep them.
#ifndef BRUMO01_HOST_PUBLIC_IDS_H_
#define BRUMO01_HOST_PUBLIC_IDS_H_

#include <cstdint>

#include "platform/com/com.h"
#include "version.h"

namespace brumo01 {

// The page's elements, numbered as the page's binding data numbers them.
enum class Element : int {
  kTest = 4096,         // text container; the component never touches it
  kBtnSalvar = 4097,    // button
  kTxtBuffer = 4098,    // text area: the records
  kTxtNomearq = 4099,   // text input: the chosen path, later the export file's name
  kFUpldVarzel = 4100,  // file-upload input
};

// The eight event sources the page object listens to: itself, its document, its
// window and the five elements (numbered as the elements are).
enum class EventSource : int {
  kVarzel01 = 0,
  kDocument = 1,
  kBaseWindow = 2,
  kTest = static_cast<int>(Element::kTest),
  kBtnSalvar = static_cast<int>(Element::kBtnSalvar),
  kTxtBuffer = static_cast<int>(Element::kTxtBuffer),
  kTxtNomearq = static_cast<int>(Element::kTxtNomearq),
  kFUpldVarzel = static_cast<int>(Element::kFUpldVarzel),
};

// The host's dispatch ids of the two events that have a handler.
inline constexpr std::int32_t kDispidClick = -600;
inline constexpr std::int32_t kDispidChange = 1001;

// Library id of the type library brumo01.
inline constexpr com::GUID kLibId = {
    0x441F8107, 0xE224, 0x4030, {0xA0, 0x17, 0xED, 0x6B, 0x96, 0x99, 0x01, 0x96}};
// Class id of varzel01.
inline constexpr com::CLSID kClsidVarzel01 = {
    0xF3C2BEE0, 0xA3A2, 0x48C8, {0xA3, 0x84, 0xA4, 0xE2, 0x54, 0xBA, 0xF1, 0x40}};
// Interface id of _varzel01.
inline constexpr com::IID kIidVarzel01 = {
    0x573808A1, 0xDB5B, 0x48F6, {0x9C, 0x26, 0xFA, 0xFC, 0x29, 0xF8, 0x8B, 0xD3}};
// Member id of Grava_Arquivo, the one method of _varzel01.
inline constexpr com::DISPID kDispidGravaArquivo = 0x60030001;

// Resource types of the library file besides the version resource.
inline constexpr char kTypeLibType[] = "TYPELIB";
inline constexpr char kIidResourceType[] = "_IID_VARZEL01";

}  // namespace brumo01

#endif  // BRUMO01_HOST_PUBLIC_IDS_H_
