# Writes a line through the write system call and exits with status 0: what
# ppc_run serves, as a Linux process would see it. Position-independent.
  .text
start:
  bl 1f
1:
  mflr r4
  addi r4, r4, message - 1b
  li r0, 4                    # write
  li r3, 1                    # to standard output
  li r5, message_end - message
  sc
  li r0, 1                    # exit
  li r3, 0
  sc
message:
  .ascii "hello from the PowerPC\n"
message_end:
