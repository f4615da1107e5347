#include <gtest/gtest.h>

#include "param/GeodesicParameterizer.h"
#include "param/ParamTestSupport.h"
