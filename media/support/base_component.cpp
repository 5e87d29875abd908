/*
 * Builds the about text; an empty class name leaves just a space before the version.
 */
#include "media/support/base_component.h"

namespace kino {

std::string TFFBaseComponent::AboutText() const {
  const std::string name = ClassName();
  return (name.empty() ? name : name.substr(1)) + " " + Version();
}

}  // namespace kino
