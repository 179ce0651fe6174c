#pragma once

// Every triplet class, so that a program that includes this header finds each of
// them in the packet registry by its DAT.
#include "packet/tripletpacketcontrolcap.h"
#include "packet/tripletpacketcontrolcustomdsdata.h"
#include "packet/tripletpacketcontroldeviceevent.h"
#include "packet/tripletpacketcontrolfilesystem.h"
#include "packet/tripletpacketcontrolidentiy.h"
#include "packet/tripletpacketcontrolpassthru.h"
#include "packet/tripletpacketcontrolpendingxfers.h"
#include "packet/tripletpacketcontrolstatus.h"
#include "packet/tripletpacketcontroltwunkidentiy.h"
#include "packet/tripletpacketcontroluserinterface.h"
#include "packet/tripletpacketcontrolxfergroup.h"
#include "packet/tripletpacketdatnull.h"
