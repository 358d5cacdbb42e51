#include "test_machine.h"
