#include "programs/kestrim/tests/helpers/test_document.h"
