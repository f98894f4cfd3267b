// The list's default sources: a fresh Settings at each use, so a folder
// changed in the options sheet is used by the next Load or Save.
#include "app/core/message_list.h"
#include "app/settings/settings.h"

MessageList::MessageList()
    : MessageList([] { return Settings().GetFaxList(); },
                  [] { return Settings().GetSaveCount(); }) {}
