/*
 * Defines the single record of cluster settings that the program shares.
 */
#include "TGroupRec.h"

TGroupRec GroupRec;
