// ElementValues: the page's element values as a host keeps its copy of them.
//
// Every element reads as empty text until it is set. The table remembers which
// elements were set since the host last asked (TakeChanged), so that a host which
// mirrors the values into a real page sends only those, and only when it chooses
// (before a box, when a handler ends), never once per write.
//
// Not thread-safe: it belongs to the host of one page.
#ifndef BRUMO01_HOST_ELEMENT_VALUES_H_
#define BRUMO01_HOST_ELEMENT_VALUES_H_

#include <array>
#include <cstddef>
#include <vector>

#include "host/public_ids.h"
#include "host/text.h"

namespace brumo01 {

class ElementValues {
 public:
  static constexpr std::array<Element, 5> kElements = {Element::kTest, Element::kBtnSalvar,
                                                       Element::kTxtBuffer, Element::kTxtNomearq,
                                                       Element::kFUpldVarzel};

  // The value; empty text for an element that was never set or is not one of the five.
  Text Get(Element element) const {
    const std::size_t i = Index(element);
    return i < kElements.size() ? values_[i] : Text();
  }
  // False, and nothing kept, for an element that is not one of the five.
  bool Set(Element element, Text value) {
    const std::size_t i = Index(element);
    if (i >= kElements.size()) return false;
    values_[i] = std::move(value);
    changed_[i] = true;
    return true;
  }
  // The elements set since the last call, in element order; clears the marks.
  std::vector<Element> TakeChanged() {
    std::vector<Element> changed;
    for (std::size_t i = 0; i < kElements.size(); ++i) {
      if (changed_[i]) changed.push_back(kElements[i]);
      changed_[i] = false;
    }
    return changed;
  }

 private:
  static std::size_t Index(Element element) {
    return static_cast<std::size_t>(static_cast<int>(element) - static_cast<int>(Element::kTest));
  }

  std::array<Text, kElements.size()> values_;
  std::array<bool, kElements.size()> changed_{};
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_ELEMENT_VALUES_H_
