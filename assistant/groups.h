// The removal of the earlier installation's Start-menu program group.
#ifndef TVX_ASSISTANT_GROUPS_H
#define TVX_ASSISTANT_GROUPS_H

// Empties and removes the first existing folder of the old group names in
// the per-user Start-menu Programs folder. Files that cannot be deleted
// and subfolders stay, and so does the group folder then.
void remove_old_program_group();

#endif
