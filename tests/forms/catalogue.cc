#include "station/catalogue.h"

#include "tests/app/app_fixture.h"

namespace app::testing {

// The forms call the pick lists, which call the forms again.
Catalogue TestCatalogue() {
  Catalogue call;
  browse::FillCatalogue(call);
  forms::FillCatalogue(call);
  return call;
}

}  // namespace app::testing
