import type { ProjectState } from '../../commands';
import { useCommand } from '../../store';

// The project named `name` as the project list has it now; null while the list is read, or once
// the project is gone from it.
export function useProject(name: string): ProjectState | null {
  const projects = useCommand('projects_list', 'projects-changed');
  return projects.value?.projects.find((p) => p.name === name) ?? null;
}
