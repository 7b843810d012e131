// The search of a line for the words of the rules (report_keywords.h): the keywords
// and the title, in either case, anywhere in the line. It runs on every line of a
// report, so it is made to be fast on lines that hold none of them: a vector scan
// for the pairs of letters the words start with, then eight bytes at a time.
#ifndef BRUMO01_IMPORT_REPORT_WORDS_H_
#define BRUMO01_IMPORT_REPORT_WORDS_H_

#include <string_view>

namespace brumo01 {

// Which of the words the line holds, as a bit mask: bit i for kKeywords[i],
// kTitleBit for the title. Only a-z are taken to A-Z.
unsigned FindWords(std::string_view line);  // code page bytes
unsigned FindWords(std::u16string_view line);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_WORDS_H_
