# The embedded Python scripts and the files each is joined from.
quorvel_embed_script(function_harness common.py function_harness.py)
quorvel_embed_script(case_harness common.py case_harness.py)
quorvel_embed_script(script_launcher script_launcher.py)
