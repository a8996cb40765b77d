import { Construction } from "lucide-react";
import { Card, EmptyState, Modal, PageHeading } from "../kit";
import { SECTIONS, type ScreenProps, type WipeDialogProps } from "./sections";

/** Stands in for a section whose screen is not in this version yet. */
export function unavailableScreen(title: string) {
  return function UnavailableScreen(_: ScreenProps) {
    return (
      <>
        <PageHeading title={title} />
        <Card>
          <EmptyState
            icon={Construction}
            title="Esta sección aún no está disponible"
            description="Llegará en una próxima versión de Trevanto."
          />
        </Card>
      </>
    );
  };
}

export const UNAVAILABLE_SCREENS = Object.fromEntries(
  SECTIONS.map((section) => [section.id, unavailableScreen(section.label)]),
);

export function UnavailableWipeDialog({ onClose }: WipeDialogProps) {
  return (
    <Modal title="Borrar todos los datos" width="28rem" onClose={onClose}>
      <p>Esta función aún no está disponible en esta versión de Trevanto.</p>
    </Modal>
  );
}
