// What became of a request a page was asked to serve, for the routes to answer
// in HTTP's terms (replies.h maps it).
#ifndef BRUMO01_WEB_PAGE_OUTCOME_H_
#define BRUMO01_WEB_PAGE_OUTCOME_H_

namespace brumo01::web {

enum class PageOutcome {
  kDone,         // served
  kGone,         // the page has gone (or is going)
  kOutOfTurn,    // the request does not fit the page's state now
  kNoSuchThing,  // no such upload or slice
  kWrongLength,  // a slice that is not the length its upload gives it
  kCannotStage,  // the file could not be made in the page's folder
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_OUTCOME_H_
