#include "gtest/gtest.h"
#include "seriesgen.h"
