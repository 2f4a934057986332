#include "zav.h"
