#include "view/MeshRenderer.h"
