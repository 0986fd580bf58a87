// Step 8: the authoring tool's definition file (base_path +
// definition_name), 55 lines of key=value.
#ifndef DICTBAKE_DEFINITION_H
#define DICTBAKE_DEFINITION_H

// 0, or -1 after reporting why.
int write_definition_file(void);

#endif
