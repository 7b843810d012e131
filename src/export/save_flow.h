// The save: the work of the page's Grava_Arquivo and of its click handler.
//
// SaveToChosenFolder asks for the export folder (offering the remembered one, or
// "C:\Pelvar"), until the answer is empty ("Operação Cancelada!", nothing written)
// or an existing folder ("Pasta não encontrada!" and ask again otherwise); adds a
// trailing "\" unless the answer, trimmed of spaces, ends with one; remembers the
// folder, then writes MyBuffer and CR LF, in the ANSI code page, to the folder
// followed by MyFile, replacing the file whole (or, where its folder takes no new
// file, writing it over in place). The remembered folder lives in the settings
// file beside the component (ComponentFolder() + "\VarzelInfo.ini"), reached
// through the page's own operations. Catches nothing: every failure is raised,
// the folder already remembered when the file cannot be written. `notices`, when
// given, hears the file's path before it is opened and, once it is written, its
// path and size, and whether it was written over in place (with where its
// earlier content was copied first).
//
// What the file holds before its CR LF (MyBuffer) is a client's text, encoded on
// the way out, or the page's own value, whose code page bytes go out as the
// pieces they lie in: a text area of records is never held a second time whole.
//
// ClickSave reads txt_nomearq and txt_buffer and calls Grava_Arquivo with them
// through `entry`, the page's public way in, as any client would; a failure that
// comes back is raised again. Returns false when it completes.
#ifndef BRUMO01_EXPORT_SAVE_FLOW_H_
#define BRUMO01_EXPORT_SAVE_FLOW_H_

#include <string>
#include <string_view>

#include "host/host.h"
#include "host/notices.h"
#include "platform/files/file_system.h"

namespace brumo01 {

// The page's own operations that the save reaches.
class SavingPage {
 public:
  // The published method, as a client calls it: 0, or the failure code.
  virtual int CallGravaArquivo(std::u16string& MyFile, Text& MyBuffer) = 0;
  virtual std::u16string Le_Ini(std::u16string_view section, std::u16string_view key,
                                std::u16string_view file) = 0;
  virtual void Grava_Ini(std::u16string_view section, std::u16string_view key,
                         std::u16string_view value, std::u16string_view file) = 0;

 protected:
  ~SavingPage() = default;
};

// The text a save writes: `value` when given, else `text`. Both are viewed, not
// owned.
struct SaveContent {
  std::u16string_view text;
  const Text* value = nullptr;
};

void SaveToChosenFolder(Host& host, files::FileSystem& files, SavingPage& page,
                        HostNotices* notices, const std::u16string& MyFile,
                        const SaveContent& MyBuffer);

bool ClickSave(Host& host, SavingPage& page);

}  // namespace brumo01

#endif  // BRUMO01_EXPORT_SAVE_FLOW_H_
