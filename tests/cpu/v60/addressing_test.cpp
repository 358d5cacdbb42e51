#include "v60_fixture.h"
