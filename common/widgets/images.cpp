#include "widgets/images.h"

#include <QtGlobal>

// Outside any namespace: the macro declares the resource's own function.
static void registerZqnImages()
{
    Q_INIT_RESOURCE(zqnimages);
}

namespace quillmere::widgets {

void registerImages()
{
    registerZqnImages();
}

} // namespace quillmere::widgets
