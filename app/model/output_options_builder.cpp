#include "app/model/output_options_builder.h"
