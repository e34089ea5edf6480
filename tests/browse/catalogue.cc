#include "station/catalogue.h"

#include "tests/app/app_fixture.h"

namespace app::testing {

// The lists call the forms and the code-text lookups.
Catalogue TestCatalogue() {
  Catalogue call;
  browse::FillCatalogue(call);
  forms::FillCatalogue(call);
  return call;
}

}  // namespace app::testing
