// The states of panel discovery (mSearchMode): the discovery code steps through them, and the
// link sets the one to go on from when a panel's information frame tells it.
#pragma once

#include <cstdint>

namespace nvc::link {

// 5 and 6 are never entered.
enum SearchState : std::int16_t {
    SEARCH_DEFAULT = 0,
    SEARCH_GET_DEVICE_CONFIG = 1,
    SERACH_SELECT_DEVICE_FAIL = 2,
    SEARCH_GET_INFO = 3,
    SEARCH_GET_INFO_FAIL = 4,
    SEARCH_GET_RES = 5,
    SEARCH_GET_RES_FAIL = 6,
    SEARCH_WAIT_OK = 7,
};

}  // namespace nvc::link
