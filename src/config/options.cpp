/*
 * Holds the program's one Options object, built on the first call and handed out by reference, so
 * a change made through one call shows in the next.
 */
#include "config/options.h"

namespace virove {

Options& options() {
  static Options values;
  return values;
}

}  // namespace virove
