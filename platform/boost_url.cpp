// Debian's Boost 1.81 ships Boost.URL without a library to link, so its compiled part is
// built into the model library here, once. Other files include <boost/url.hpp> only.
#include <boost/url/src.hpp>
