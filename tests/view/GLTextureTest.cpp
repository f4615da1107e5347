#include "view/Camera.h"
