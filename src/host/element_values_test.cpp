/*
 * Follows one table through setting, reading, collecting the change marks and refusing unknown
 * elements.
 */
#include "host/element_values.h"

#include <gtest/gtest.h>

namespace brumo01 {
namespace {

TEST(ElementValuesTest, ValuesAndWhatChangedSinceLastAsked) {
  ElementValues values;
  EXPECT_EQ(values.Get(Element::kTxtBuffer), u"");
  EXPECT_TRUE(values.TakeChanged().empty());
  values.Set(Element::kFUpldVarzel, Text(u"C:\\fakepath\\r.txt"));
  values.Set(Element::kTxtBuffer, Text(u"a<br>"));
  values.Set(Element::kTxtBuffer, Text(u"a<br>b<br>"));
  // Element order, not the order of setting: the upload field was set first but comes last, and
  // the buffer, set twice, appears once.
  EXPECT_EQ(values.TakeChanged(),
            (std::vector<Element>{Element::kTxtBuffer, Element::kFUpldVarzel}));
  EXPECT_TRUE(values.TakeChanged().empty()) << "the marks are cleared";
  EXPECT_EQ(values.Get(Element::kTxtBuffer), u"a<br>b<br>");
  // Not one of the page's elements: refused, and it reads as empty.
  EXPECT_FALSE(values.Set(static_cast<Element>(4101), Text(u"x")));
  // An id below kTest gives Index a negative difference, which turns into a huge size_t, so the
  // single upper bound check refuses it as well.
  EXPECT_FALSE(values.Set(static_cast<Element>(0), Text(u"x")));
  EXPECT_EQ(values.Get(static_cast<Element>(4101)), u"");
  EXPECT_TRUE(values.TakeChanged().empty());
}

}  // namespace
}  // namespace brumo01
