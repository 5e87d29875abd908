#include "app/model/clip.h"
