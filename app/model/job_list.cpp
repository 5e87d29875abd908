#include "app/model/job_list.h"
