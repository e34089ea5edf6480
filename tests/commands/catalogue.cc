#include "station/catalogue.h"

#include "tests/app/app_fixture.h"

namespace app::testing {

Catalogue TestCatalogue() { return ProgramCatalogue(); }

}  // namespace app::testing
